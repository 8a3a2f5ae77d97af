# Which source files of the test programs, the screen libraries and the logic libraries are
# compiled together when DH_UNITY is on (see cmake/DhTesting.cmake). Files of one group share no
# file-local name (helpers and constants in anonymous namespaces, using-directives, macros): a
# unity run sees them as one file, and a shared name would be a clash or, for an overload, a
# different call. Files that define macros stay on their own.
# A file in no group is compiled on its own, so a new file builds as before until it is put in a
# group whose files it does not clash with.

dh_unity_groups(dh_qtest_app
  GROUP tests/app/JourneyTest.cpp tests/exchange/ScriptedServer.cpp tests/support/QtTestMain.cpp
)
dh_unity_groups(dh_qtest_core_ui
  GROUP tests/core/ui/FrameTest.cpp tests/core/ui/GetOrgTest.cpp tests/core/ui/GridModelTest.cpp tests/core/ui/QtPortsTest.cpp tests/core/ui/ServiceScreensTest.cpp
  GROUP tests/core/ui/DashboardTest.cpp tests/core/ui/ShowInfTest.cpp tests/exchange/ScriptedServer.cpp tests/support/QtTestMain.cpp
)
dh_unity_groups(dh_qtest_declarations_ui
  GROUP tests/declarations/ui/CombinationTest.cpp tests/declarations/ui/SelSertTest.cpp tests/support/QtTestMain.cpp
)
dh_unity_groups(dh_qtest_exchange_ui
  GROUP tests/exchange/ScriptedServer.cpp tests/exchange/ui/DataExchangeTest.cpp tests/support/QtTestMain.cpp
)
dh_unity_groups(dh_qtest_references_ui
  GROUP tests/exchange/ScriptedServer.cpp tests/references/ui/ImportRefDbfTest.cpp tests/support/QtTestMain.cpp
)
dh_unity_groups(dh_qtest_register_ui
  GROUP tests/register/ui/BalanceDialogsTest.cpp tests/support/QtTestMain.cpp
)
dh_unity_groups(dh_qtest_transfer_ui
  GROUP tests/exchange/ScriptedServer.cpp tests/support/QtTestMain.cpp tests/transfer/ui/DbfXlsImportTest.cpp tests/transfer/ui/TransferScreensTest.cpp
)
dh_unity_groups(dh_test_core
  GROUP tests/core/BackupTest.cpp tests/core/BasicsTest.cpp tests/core/BlockPoolTest.cpp tests/core/ChangeNoticeTest.cpp tests/core/DbfReadTest.cpp
  GROUP tests/core/ChecksTest.cpp tests/core/ConversionsTest.cpp tests/core/DbfTableTest.cpp tests/core/DivisionsTest.cpp tests/core/TextGridTest.cpp
  GROUP tests/core/DashboardTest.cpp tests/core/DbfInteropTest.cpp tests/core/FileDialogsTest.cpp tests/core/GlobalUtilsTest.cpp tests/core/OrgDatabaseTest.cpp
  GROUP tests/core/GridSearchTest.cpp tests/core/HelpActionsTest.cpp tests/core/OrgChooserTest.cpp tests/core/OrgSettingsTest.cpp tests/core/PackedFileTest.cpp
  GROUP tests/core/ProgramSettingsTest.cpp tests/core/RestoreTest.cpp tests/core/ScreenHelpersTest.cpp tests/core/SqlListsTest.cpp tests/core/StaleTempsTest.cpp
  GROUP tests/core/TextGridStorageTest.cpp tests/core/WorkingPeriodTest.cpp tests/core/YearCloseTest.cpp
)
dh_unity_groups(dh_test_declarations
  GROUP tests/declarations/BalanceTransferDeclTest.cpp tests/declarations/CertTest.cpp tests/declarations/DeclRunTest.cpp tests/declarations/DeclXmlBytesTest.cpp tests/declarations/PrintFormTest.cpp
  GROUP tests/declarations/CryptoImportPfxTest.cpp tests/declarations/DeclXmlWriterTest.cpp tests/declarations/Form78Test.cpp tests/declarations/SignChainTest.cpp tests/declarations/XsdValidatorTest.cpp
  GROUP tests/declarations/DeclGroupsTest.cpp tests/declarations/DeclMergeTest.cpp tests/declarations/DeclPeriodTest.cpp
)
dh_unity_groups(dh_test_exchange
  GROUP tests/exchange/ExchangeLogTest.cpp tests/exchange/ExchangeProtocolTest.cpp tests/exchange/FtpTest.cpp tests/exchange/LineConnectionTest.cpp tests/exchange/ScriptedServer.cpp
  GROUP tests/exchange/PayloadStreamTest.cpp tests/exchange/ProductUpdatesTest.cpp tests/exchange/SelfUpdateTest.cpp tests/exchange/SupportMailTest.cpp
)
dh_unity_groups(dh_test_platform
  GROUP tests/platform/CryptoTest.cpp tests/platform/DbTest.cpp tests/platform/IniTest.cpp tests/platform/RegistryTest.cpp tests/platform/ShellTest.cpp
  GROUP tests/platform/TextTest.cpp tests/platform/WorkbookTest.cpp tests/platform/XmlLeanTest.cpp tests/platform/XmlTest.cpp tests/platform/ZipTest.cpp
)
dh_unity_groups(dh_test_references
  GROUP tests/references/ProductDbfTest.cpp tests/references/ProductKindsTest.cpp tests/references/RefBooksTest.cpp tests/references/RefLookupsTest.cpp
  GROUP tests/references/RefUpdateTest.cpp tests/references/RefWritesTest.cpp
)
dh_unity_groups(dh_test_register
  GROUP tests/register/RefChoiceTest.cpp tests/register/RegisterLoadStorageTest.cpp tests/register/RegisterLoadTest.cpp tests/register/WorkingYearTest.cpp
  GROUP tests/register/BalanceWorkTest.cpp tests/register/MovementGroupingTest.cpp tests/register/MovementsTest.cpp tests/register/RegisterGridFillTest.cpp tests/register/RegisterGridsTest.cpp
  GROUP tests/register/MoveEditorTest.cpp tests/register/RegisterRowsTest.cpp tests/register/ReportGridsTest.cpp tests/register/RowChecksTest.cpp tests/register/WorkingYearSwitchTest.cpp
)
dh_unity_groups(dh_test_transfer
  GROUP tests/transfer/BalanceTemplateTest.cpp tests/transfer/DeclImportsTest.cpp tests/transfer/ImportKindsTest.cpp tests/transfer/JournalTest.cpp tests/transfer/ReconciliationTest.cpp
  GROUP tests/transfer/RegisterDbfImportTest.cpp tests/transfer/RegisterExportsTest.cpp tests/transfer/RegisterXlsImportTest.cpp tests/transfer/XmlImportTest.cpp tests/transfer/XmlPlaceholdersTest.cpp
  GROUP tests/transfer/StatisticsTest.cpp tests/transfer/XmlReadersTest.cpp
)
dh_unity_groups(dh_ui_core
  GROUP core/ui/AppSetup.cpp core/ui/Colors.cpp core/ui/GridHeader.cpp core/ui/GridModel.cpp core/ui/dfmAdmim.cpp
  GROUP core/ui/GridView.cpp core/ui/NavButton.cpp core/ui/ScreenNotice.cpp core/ui/dfmAbout.cpp core/ui/dfmBD.cpp
  GROUP core/ui/dfmEditAdres.cpp core/ui/dfmGetOrg.cpp core/ui/dfmInfo.cpp core/ui/dfmMain.cpp core/ui/dfmProgress.cpp core/ui/dfmSelPeriod.cpp
  GROUP core/ui/QtPorts.cpp core/ui/dfmReplace.cpp core/ui/dfmSetting.cpp core/ui/dfmShowInf.cpp
  GROUP core/ui/dfmNewOrg.cpp core/ui/dfmOrg.cpp core/ui/dfmWork.cpp
)
dh_unity_groups(dh_ui_declarations
  GROUP declarations/ui/dfmCombination.cpp declarations/ui/dfmDecl.cpp declarations/ui/dfmSelSert.cpp
)
dh_unity_groups(dh_ui_references
  GROUP references/ui/dfmFNS.cpp references/ui/dfmFiltrProd.cpp references/ui/dfmFiltrRef.cpp references/ui/dfmFiltrSal.cpp references/ui/dfmImportRefDBF.cpp
  GROUP references/ui/dfmQuery.cpp references/ui/dfmRef.cpp references/ui/dfmRezRef.cpp references/ui/dfmSelKPP.cpp
)
dh_unity_groups(dh_ui_register
  GROUP register/ui/BalanceScreens.cpp register/ui/CellEditors.cpp register/ui/MoveChoosers.cpp register/ui/ReportParts.cpp register/ui/dfmAddOst.cpp
  GROUP register/ui/ReportScreens.cpp register/ui/dfmAllOst.cpp register/ui/dfmOborot.cpp
  GROUP register/ui/dfmMove.cpp register/ui/dfmMoves.cpp register/ui/dfmMoving.cpp
  GROUP register/ui/dfmAutoRash.cpp register/ui/dfmCorOst.cpp register/ui/dfmOstatki.cpp register/ui/dfmProcent.cpp register/ui/dfmSaler.cpp
)
dh_unity_groups(dh_ui_transfer
  GROUP transfer/ui/DbfXlsImport.cpp transfer/ui/RegisterImport.cpp transfer/ui/TransferScreens.cpp transfer/ui/dfmCena.cpp
  GROUP transfer/ui/dfmCorrect.cpp transfer/ui/dfmErrXML.cpp transfer/ui/dfmJournal.cpp transfer/ui/dfmSelAllKPP.cpp transfer/ui/dfmStatistic.cpp
)
dh_unity_groups(dh_core
  GROUP core/ChangeNotice.cpp core/Clock.cpp core/Conversions.cpp core/Dashboard.cpp core/DateTime.cpp core/Download.cpp
  GROUP core/FileDialogs.cpp core/FormatSettings.cpp core/GlobalUtils.cpp core/GridHelpers.cpp core/GridSearch.cpp core/HelpActions.cpp
  GROUP core/HugePages.cpp core/OrgChooser.cpp core/OrgDivisions.cpp core/OrgSettings.cpp core/PackedFile.cpp core/ProgramSettings.cpp
  GROUP core/ProgramState.cpp core/Progress.cpp core/Restore.cpp core/RowPool.cpp core/SavedFile.cpp core/SqlLists.cpp
  GROUP core/StaleTemps.cpp core/TextGrid.cpp core/WorkingPeriod.cpp core/YearClose.cpp
)
dh_unity_groups(dh_register
  GROUP register/AdminTools.cpp register/AutoExpense.cpp register/BalanceCorrection.cpp register/BalanceDialogs.cpp register/BalanceMove.cpp register/BalanceTransfer.cpp
  GROUP register/Movements.cpp register/ProcOst.cpp register/RefChoice.cpp register/RegisterGrids.cpp register/RegisterLoad.cpp register/ReportGrids.cpp
  GROUP register/RegisterRows.cpp register/RowChecks.cpp register/WorkingYear.cpp
)
dh_unity_groups(dh_exchange
  GROUP exchange/DataExchange.cpp exchange/ExchangeClient.cpp exchange/ExchangeLog.cpp exchange/ExchangeProtocol.cpp exchange/FtpTransfers.cpp exchange/PayloadStream.cpp
  GROUP exchange/RefAnswers.cpp exchange/RefCacheRefresh.cpp exchange/RefUpdateServer.cpp exchange/SelfUpdate.cpp exchange/SupportMail.cpp exchange/SupportReach.cpp
)
dh_unity_groups(dh_declarations
  GROUP declarations/Cert.cpp declarations/DeclMerge.cpp declarations/DeclPeriod.cpp declarations/DeclXmlBytes.cpp declarations/DeclXmlWriter.cpp declarations/Form78.cpp
  GROUP declarations/OldFormatXml.cpp declarations/PrintForm.cpp declarations/SelSertLogic.cpp declarations/SignChain.cpp declarations/XsdCheck.cpp declarations/XsdValidator.cpp
)
dh_unity_groups(dh_transfer
  GROUP transfer/ImportChecks.cpp transfer/ImportKinds.cpp transfer/Reconciliation.cpp transfer/RegisterDbfImport.cpp transfer/Statistics.cpp
  GROUP transfer/RegisterExports.cpp transfer/RegisterXlsImport.cpp transfer/XmlImport.cpp
)
dh_unity_groups(dh_references
  GROUP references/ProductKinds.cpp references/RefCaches.cpp references/RefCard.cpp references/RefLookups.cpp references/RefRecords.cpp
)
dh_unity_groups(dh_platform_crypto
  GROUP platform/crypto/AtomicFile.cpp platform/crypto/Certificate.cpp platform/crypto/CertificateBuilder.cpp platform/crypto/Cms.cpp platform/crypto/GostEngine.cpp platform/crypto/KeyStore.cpp
  GROUP platform/crypto/OpenSslError.cpp platform/crypto/PrivateKey.cpp
)
